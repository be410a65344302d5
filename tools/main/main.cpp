// Temporary stand-in entry point.
int main() { return 0; }
