#include "uProLib.h"

#include <QRandomGenerator>

QString RandomString(int n)
{
    QString out;
    if (n <= 0) return out;
    out.reserve(n);
    QRandomGenerator* rng = QRandomGenerator::system();
    for (int i = 0; i < n; ++i) {
        switch (rng->bounded(3)) {
        case 0: out += QChar(u'a' + rng->bounded(26)); break;
        case 1: out += QChar(u'A' + rng->bounded(26)); break;
        default: out += QChar(u'0' + rng->bounded(10)); break;
        }
    }
    return out;
}
