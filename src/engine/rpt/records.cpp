#include "engine/rpt/records.h"
