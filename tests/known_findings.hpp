// What the virtual board finds about this firmware on every run, as expected: values the firmware
// takes from its design that a real board may not tolerate (the README's list of the virtual board's
// findings says what each means). Tests that expect no diagnostics name these as their exceptions.
#pragma once

#include <string>
#include <vector>

namespace tw_findings
{
// A part of each finding's text, as the models report it.
inline const std::vector<std::string>& known()
{
    static const std::vector<std::string> list = {
        // The SDRAM refresh count 1386 reaches the 8192 rows in 128 ms, not 64 ms.
        "FMC: refresh count 1386 refreshes the 8192 rows",
        // The LCD pins are configured for low speed, which is specified up to a few MHz, and the
        // pixel clock on PG7 runs at 9 MHz.
        "GPIO: PG7 carries the LTDC pixel clock",
    };
    return list;
}

inline bool isKnown(const std::string& diagnostic)
{
    for (const std::string& k : known())
    {
        if (diagnostic.find(k) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

// The diagnostics that are not known findings.
inline std::vector<std::string> unexpected(const std::vector<std::string>& diagnostics)
{
    std::vector<std::string> out;
    for (const std::string& d : diagnostics)
    {
        if (!isKnown(d))
        {
            out.push_back(d);
        }
    }
    return out;
}
} // namespace tw_findings
