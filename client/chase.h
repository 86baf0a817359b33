// Chase camera (placeholder interface).
#pragma once

void Chase_Init();
