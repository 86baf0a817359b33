// Placeholder menus; their own issue replaces this file.
#include "client/menu.h"

void Menu_Init() {}
void Menu_ScanExtraMaps() {}
