// A private X server for window tests.
#pragma once

#include <sys/types.h>

struct xvfb_server {
    pid_t pid = -1;
    int display = -1;  // -1: none could be started
};

// Starts Xvfb on a free display number (1024 x 768, 24 bits) and waits until
// it accepts clients.
xvfb_server start_xvfb();
void stop_xvfb(xvfb_server& server);
