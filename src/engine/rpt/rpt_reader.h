// The report model read from a report file itself.
#pragma once
