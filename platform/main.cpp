// Process entry point of the engine binary.
int main(int, char **) { return 0; }
