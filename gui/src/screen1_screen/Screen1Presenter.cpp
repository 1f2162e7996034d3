/*
 * Keeps the view reference; entering and leaving the screen need no work.
 */
#include "gui/screen1_screen/Screen1Presenter.hpp"

#include "gui/screen1_screen/Screen1View.hpp"

Screen1Presenter::Screen1Presenter(Screen1View& v) : view(v) {}

void Screen1Presenter::activate() {}

void Screen1Presenter::deactivate() {}
