#pragma once
// Each desktop service the app relies on has an interface header here, a Linux backend and a fake for
// tests; this header only anchors the library until the first of them lands.
