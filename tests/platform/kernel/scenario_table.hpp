// The shared kernel scenarios as GoogleTest parameters with their expected logs (host side).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_scenarios.hpp"

namespace kscen
{
inline std::vector<std::string> expectedLog(const Scenario& s)
{
    std::vector<std::string> lines;
    for (const char* line : s.expected)
    {
        if (line != nullptr)
        {
            lines.emplace_back(line);
        }
    }
    return lines;
}

inline std::vector<const Scenario*> allScenarios()
{
    std::vector<const Scenario*> all;
    for (unsigned i = 0; i < kScenarioCount; ++i)
    {
        all.push_back(&kScenarios[i]);
    }
    return all;
}

inline std::string scenarioName(const ::testing::TestParamInfo<const Scenario*>& i)
{
    return i.param->name;
}
} // namespace kscen
