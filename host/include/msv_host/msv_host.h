// The stand-in host in one include.
#pragma once

#include "msv_host/Host.h"
#include "msv_host/Image.h"
#include "msv_host/Instruments.h"
#include "msv_host/Project.h"
