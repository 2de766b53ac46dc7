/* The program's version in one place, read by the code, the Windows resource script and the
   build (which names the package after it). Plain macros: the resource compiler reads this too. */
#pragma once

#define TARNWICK_VERSION_MAJOR 2
#define TARNWICK_VERSION_MINOR 2
#define TARNWICK_VERSION_PATCH 0
#define TARNWICK_VERSION_BUILD 0
#define TARNWICK_VERSION_TEXT "2.2.0.0"
