// Program entry: console commands, or the editor.
int main() { return 0; }
