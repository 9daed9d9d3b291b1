// Test main: every test process gets its own temporary HOME before anything reads it,
// then a QApplication on the offscreen platform.
#include "uTaskPool.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <cstdio>

namespace TestEnv { void InitHome(); }

int main(int argc, char** argv)
{
    TestEnv::InitHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // As the program does at its end: the pool's threads are ended and joined, so none
    // outlives the test (the leak checker at exit reads every thread still alive).
    if (!TaskPool::Shutdown(10000))
        std::fprintf(stderr, "test main: %d task pool thread(s) still busy at exit\n", TaskPool::ThreadCount());
    return rc;
}
