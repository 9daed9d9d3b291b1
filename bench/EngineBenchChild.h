#pragma once
// The engine's side of an engine benchmark: the player in a window of its own, driven
// by commands on standard input.
#include "AVPlayer.h"
#include "AVView.h"
#include "EngineBenchKit.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstring>
#include <functional>

namespace EngineBench {

// A 1920x1080 view at the top-left of the screen, titled "tarvexbench" (the driver
// finds it by that name), showing the player.
class TEngineWindow {
public:
    TEngineWindow()
    {
        view.setWindowTitle("tarvexbench");
        view.resize(1920, 1080);
        view.move(0, 0);
        view.show();
        view.SetPlayer(&player);
    }

    // Opens file and runs until the driver says "quit" (or closes its end and the
    // program is quit otherwise); "pause" pauses, every other command goes to handle.
    // The movie is closed before it returns the run loop's result.
    int Run(const QString& file, const std::function<void(const char* line)>& handle)
    {
        QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
        ServeCommands(commands, [&](const char* line) {
            if (!std::strncmp(line, "pause", 5)) player.Pause();
            else if (!std::strncmp(line, "quit", 4)) qApp->quit();
            else handle(line);
        });
        player.OpenMovie(file, false, false);
        const int rc = QApplication::exec();
        player.CloseMovie();
        return rc;
    }

    TAVPlayer player;
    TAVView view;
};

} // namespace EngineBench
