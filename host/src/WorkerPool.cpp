#include "msv_host/msv_host.h"
