// What PrintScreen in the viewer's window does.
#pragma once

// Saves the screen as wtbox-NNN.png in the current directory, taking the
// first number from 001 whose file does not exist yet; when it cannot, a
// message on the standard error stream, and the viewer goes on.
void save_screenshot();
