#include "core/os/main_loop.h"

// Without a script attached the base main loop does nothing and never asks to stop.

void MainLoop::init() {
}

bool MainLoop::iteration(float p_time) {
	return false;
}

bool MainLoop::idle(float p_time) {
	return false;
}

void MainLoop::finish() {
}

void MainLoop::input_text(const String &p_text) {
}
