#include "engine/rpt/rpt_reader.h"
