#include "run/run_driver.h"

int main(int argc, char** argv) { return oskaran::run::RunOskaran(argc, argv); }
