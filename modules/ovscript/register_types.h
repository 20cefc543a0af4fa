#pragma once

// Module start-up and shutdown of the language: its classes, the language
// singleton registered with ScriptServer, and the script file loader and saver.

void register_ovscript_types();
void unregister_ovscript_types();
