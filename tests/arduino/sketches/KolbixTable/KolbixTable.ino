// A PROGMEM table of 24064 bytes: with the core, most of a 32256-byte board, and more than a
// 15872-byte one holds.
#include <avr/pgmspace.h>

#define B4(n) (uint8_t)((n) * 7 + 3), (uint8_t)((n) * 7 + 10), (uint8_t)((n) * 7 + 17), (uint8_t)((n) * 7 + 24)
#define B16(n) B4(n), B4((n) + 4), B4((n) + 8), B4((n) + 12)
#define B64(n) B16(n), B16((n) + 16), B16((n) + 32), B16((n) + 48)
#define B256(n) B64(n), B64((n) + 64), B64((n) + 128), B64((n) + 192)
#define K2 B256(0), B256(1)
#define K8 K2, K2, K2, K2
#define K32 K8, K8, K8, K8

const uint8_t table[] PROGMEM = {K32, K32, K8, K8, K8, K2, K2, K2};

// The test makes the sketch a given number of bytes larger (-DKOLBIX_PAD=N), to land between
// the board's code size and the chip's flash.
#ifdef KOLBIX_PAD
const uint8_t pad[KOLBIX_PAD] PROGMEM = {1};
#endif

volatile uint16_t position;

void setup() {
  pinMode(LED_BUILTIN, OUTPUT);
}

void loop() {
  position = (position + 1) % sizeof table;
  digitalWrite(LED_BUILTIN, pgm_read_byte(&table[position]) & 1);
#ifdef KOLBIX_PAD
  digitalWrite(LED_BUILTIN, pgm_read_byte(&pad[position % KOLBIX_PAD]) & 1);
#endif
}
