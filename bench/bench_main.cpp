// Entry point of every benchmark program: the program's names for the platform, then the benchmarks.
#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "platform/program_names.h"

int main(int argc, char** argv)
{
    platform::SetProgramNames(kProgramNames);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
