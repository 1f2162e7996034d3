// The board's clock tree, as the firmware's SystemClock_Config sets it up (which the tests cannot
// link: it shares its unit with main()). One copy for every test board of the platform tests.
#pragma once

namespace board_test
{
// SYSCLK 180 MHz from the 25 MHz crystal through the main PLL with over-drive, APB dividers 4 and 2,
// the LTDC pixel clock 9 MHz from the PLLSAI. Each driver call must succeed (a fatal test failure
// otherwise).
void systemClockConfig();
} // namespace board_test
