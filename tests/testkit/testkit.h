// Helpers shared by the test suites.
#pragma once
#include "testkit/fake_clock.h"
#include "testkit/fake_wait.h"
#include "testkit/line_peer.h"
#include "testkit/temp_dir.h"
#include "testkit/test_machine.h"
