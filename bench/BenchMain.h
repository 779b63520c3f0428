#pragma once
// The one start of every benchmark program: the Qt application its code needs, then the
// benchmarks asked for on the command line.
#include "tests/support/QtEnvironment.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>

namespace nimo::bench {

struct Start {
    // Settings, caches and the web engine's profile go to a throwaway home, not the user's.
    bool throwawayHome = false;
    std::function<void()> beforeApplication = {};
    std::function<void()> ready = {};
    std::function<void()> finished = {};
};

template<typename Application> int run(int argc, char** argv, const Start& start = {})
{
    QTemporaryDir home;
    if (start.throwawayHome)
        nimo::test::prepareQtEnvironment(home.path());
    if (start.beforeApplication)
        start.beforeApplication();
    Application app(argc, argv);
    if (start.ready)
        start.ready();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (start.finished)
        start.finished();
    return 0;
}

} // namespace nimo::bench
