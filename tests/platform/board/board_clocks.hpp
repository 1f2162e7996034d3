// The board's clock tree for the platform tests: the firmware's own SystemClock_Config, linked from
// its unit beside main() (see firmware_links.cpp), so that the tests follow the firmware's values.
#pragma once

namespace board_test
{
// SystemClock_Config of the firmware. It ignores the driver's results, so this checks that the core
// runs from the main PLL and the PLLSAI (the LTDC pixel clock) is locked afterwards (a fatal test
// failure otherwise).
void systemClockConfig();
} // namespace board_test
