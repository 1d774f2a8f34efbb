// Placeholder entry point until the program flow lands: shows nothing.
int main() { return 0; }
