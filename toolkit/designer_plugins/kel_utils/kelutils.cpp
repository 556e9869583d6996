#include "kelutils.h"
