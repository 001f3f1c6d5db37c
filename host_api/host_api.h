/* Everything a plug-in sees of the host, in one include. */
#ifndef MSV_HOST_API_H
#define MSV_HOST_API_H

#include "ae_types.h"
#include "aegp_suites.h"
#include "pf_effect.h"
#include "pf_suites.h"
#include "sp_basic.h"

#endif
