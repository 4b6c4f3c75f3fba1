// Helpers shared by the test suites.
#pragma once
#include "testkit/fake_clock.h"
