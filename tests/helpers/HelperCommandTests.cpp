#include "HelperTest.h"
