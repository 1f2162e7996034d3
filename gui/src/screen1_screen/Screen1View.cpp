/*
 * Forwards setup to the generated layout and releases nothing on leaving.
 */
#include "gui/screen1_screen/Screen1View.hpp"

void Screen1View::setupScreen()
{
    Screen1ViewBase::setupScreen();
}

void Screen1View::tearDownScreen() {}
