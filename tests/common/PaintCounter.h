#pragma once
// Counts the paint events of the widgets it is installed on as an event filter (tests
// and benchmarks: does a view repaint, and how often).
#include <QEvent>
#include <QObject>

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};
