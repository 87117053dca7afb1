#pragma once

// Straight transcriptions of the two transform kernels, loop for loop and expression for
// expression, with one cosine and sine per index per stage. They are the oracle that the
// tuned kernels must match bit for bit.
namespace reference {

void splitradixfft(int n, double* ar, double* ai);
void fftmain(int n, double* ar, double* ai, bool inverse);

}  // namespace reference
