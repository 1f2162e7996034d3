// Everything of tw_test_support in one include; see TestHAL.hpp for how the pieces fit.
#pragma once

#include "tw_test/FakeDevices.hpp"
#include "tw_test/FakeGPIO.hpp"
#include "tw_test/FakeOS.hpp"
#include "tw_test/RecordingDMA.hpp"
#include "tw_test/TestHAL.hpp"
