// The class library: everything in one include.
#pragma once

#include <ptlib/object.h>
#include <ptlib/pstring.h>
#include <ptlib/pfilepath.h>
#include <ptlib/ptime.h>
#include <ptlib/pmutex.h>
#include <ptlib/pthread.h>
#include <ptlib/ptimer.h>
#include <ptlib/pprocess.h>
#include <ptlib/channel.h>
#include <ptlib/sockets.h>
#include <ptlib/sound.h>
