// The record layer of a report file's streams.
#pragma once
