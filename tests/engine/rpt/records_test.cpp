#include "engine/rpt/records.h"

#include <gtest/gtest.h>
