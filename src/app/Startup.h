#pragma once

// Program entry shared by every platform's process entry.
int qMain(int argc, char **argv);
