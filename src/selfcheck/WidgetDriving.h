#pragma once

// The self-check drives its window with the same input the tests send.

#include "testing/PointerDriving.h"

namespace selfcheck {

using drivers::MouseDriver;
using drivers::settle;
using drivers::TabletDriver;
using drivers::waitUntilExposed;

} // namespace selfcheck
