// Program entry of Dravik4. The application shell is not built yet: the program links
// every library that exists so far, so that their class registrations run, and ends.

#include <cstdio>

int main(int, char**) {
    std::fputs("Dravik4: the application shell is not built yet; there is nothing to show.\n",
               stderr);
    return 0;
}
