// Menus (placeholder interface).
#pragma once

void Menu_Init();
void Menu_ScanExtraMaps();
