#include "ui/shell/NimbraApplication.h"

int main(int argc, char** argv) { return nimbra::runNimbraApplication(argc, argv); }
