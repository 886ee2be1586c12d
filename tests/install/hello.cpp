// A downstream C++ program: the public headers compile as C++ and a result's text is read.
#include <velm/velm.h>

#include <iostream>
#include <string>

int main() {
    const std::string text = EmlResultText(EML_ERROR_TIMEOUT);
    std::cout << EmlResultPublicValue(EML_ERROR_TIMEOUT) << " " << text << "\n";
    return text.empty();
}
