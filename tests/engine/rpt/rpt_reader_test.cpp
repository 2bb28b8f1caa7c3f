#include "engine/rpt/rpt_reader.h"

#include <gtest/gtest.h>
