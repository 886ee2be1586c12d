// The calling thread's apartment, for the functions that need an initialised thread.
#pragma once

namespace velm::com {

bool ThreadIsInitialised();

} // namespace velm::com
