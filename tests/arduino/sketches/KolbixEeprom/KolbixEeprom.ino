// EEPROM data in the ELF file: the loader writes it with the board's EEPROM writer first.
#include <avr/eeprom.h>

uint8_t EEMEM settings[16] = {0x4B, 0x6F, 0x6C, 0x62, 0x69, 0x78, 0x01, 0x02,
                              0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

void setup() {
  pinMode(LED_BUILTIN, OUTPUT);
}

void loop() {
  for (uint8_t i = 0; i < sizeof settings; ++i) {
    digitalWrite(LED_BUILTIN, eeprom_read_byte(&settings[i]) & 1);
    delay(100);
  }
}
