// The synchronisation objects (PMutex, PWaitAndSignal, PSemaphore, PSyncPoint).
#pragma once

#include <ptlib/pmutex.h>
