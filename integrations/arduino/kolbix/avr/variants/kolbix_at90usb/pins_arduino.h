/*
  Pin numbering of the Kolbix Ridge (AT90USB1286) and Grove (AT90USB646) boards.

  Pin 8*k + b is bit b of port A, B, C, D, E, F for k = 0 .. 5: pins 0-7 are PA0-PA7,
  8-15 PB0-PB7, 16-23 PC0-PC7, 24-31 PD0-PD7, 32-39 PE0-PE7, 40-47 PF0-PF7. The analog
  inputs A0-A7 are PF0-PF7 (pins 40-47). The LED is on PD6 (pin 30). SPI: SS PB0 (8),
  SCK PB1 (9), MOSI PB2 (10), MISO PB3 (11). I2C: SCL PD0 (24), SDA PD1 (25).
  Serial is the USB serial port, Serial1 the UART on PD2/PD3 (pins 26, 27).
*/
#ifndef Pins_Arduino_h
#define Pins_Arduino_h

#include <avr/pgmspace.h>

#define NUM_DIGITAL_PINS 48
#define NUM_ANALOG_INPUTS 8

#define PIN_PORT_INDEX(P) ((P) >> 3)
#define TX_RX_LED_INIT
#define TXLED0
#define TXLED1
#define RXLED0
#define RXLED1

#define LED_BUILTIN 30

#define PIN_SPI_SS (8)
#define PIN_SPI_SCK (9)
#define PIN_SPI_MOSI (10)
#define PIN_SPI_MISO (11)
static const uint8_t SS = PIN_SPI_SS;
static const uint8_t SCK = PIN_SPI_SCK;
static const uint8_t MOSI = PIN_SPI_MOSI;
static const uint8_t MISO = PIN_SPI_MISO;

#define PIN_WIRE_SCL (24)
#define PIN_WIRE_SDA (25)
static const uint8_t SCL = PIN_WIRE_SCL;
static const uint8_t SDA = PIN_WIRE_SDA;

#define PIN_A0 (40)
static const uint8_t A0 = 40;
static const uint8_t A1 = 41;
static const uint8_t A2 = 42;
static const uint8_t A3 = 43;
static const uint8_t A4 = 44;
static const uint8_t A5 = 45;
static const uint8_t A6 = 46;
static const uint8_t A7 = 47;

#define analogInputToDigitalPin(p) ((p) < 8 ? (p) + 40 : -1)
#define analogPinToChannel(P) ((P) >= 40 ? (P)-40 : (P))
#define digitalPinHasPWM(p) ((p) == 12 || (p) == 13 || (p) == 14 || (p) == 15 || (p) == 24)

// Pin change interrupts exist on port B only.
#define digitalPinToPCICR(p) (((p) >= 8 && (p) <= 15) ? (&PCICR) : ((uint8_t*)0))
#define digitalPinToPCICRbit(p) 0
#define digitalPinToPCMSK(p) (((p) >= 8 && (p) <= 15) ? (&PCMSK0) : ((uint8_t*)0))
#define digitalPinToPCMSKbit(p) ((p)-8)

// INT0-INT3 on PD0-PD3, INT4-INT7 on PE4-PE7.
#define digitalPinToInterrupt(p) \
    ((p) >= 24 && (p) <= 27 ? (p)-24 : ((p) >= 36 && (p) <= 39 ? (p)-32 : NOT_AN_INTERRUPT))

#ifdef ARDUINO_MAIN

const uint16_t PROGMEM port_to_mode_PGM[] = {
    NOT_A_PORT,      (uint16_t)&DDRA, (uint16_t)&DDRB, (uint16_t)&DDRC,
    (uint16_t)&DDRD, (uint16_t)&DDRE, (uint16_t)&DDRF,
};

const uint16_t PROGMEM port_to_output_PGM[] = {
    NOT_A_PORT,       (uint16_t)&PORTA, (uint16_t)&PORTB, (uint16_t)&PORTC,
    (uint16_t)&PORTD, (uint16_t)&PORTE, (uint16_t)&PORTF,
};

const uint16_t PROGMEM port_to_input_PGM[] = {
    NOT_A_PORT,      (uint16_t)&PINA, (uint16_t)&PINB, (uint16_t)&PINC,
    (uint16_t)&PIND, (uint16_t)&PINE, (uint16_t)&PINF,
};

#define KOLBIX_PORT_PINS(port) port, port, port, port, port, port, port, port
const uint8_t PROGMEM digital_pin_to_port_PGM[] = {
    KOLBIX_PORT_PINS(PA), KOLBIX_PORT_PINS(PB), KOLBIX_PORT_PINS(PC),
    KOLBIX_PORT_PINS(PD), KOLBIX_PORT_PINS(PE), KOLBIX_PORT_PINS(PF),
};

#define KOLBIX_PORT_BITS _BV(0), _BV(1), _BV(2), _BV(3), _BV(4), _BV(5), _BV(6), _BV(7)
const uint8_t PROGMEM digital_pin_to_bit_mask_PGM[] = {
    KOLBIX_PORT_BITS, KOLBIX_PORT_BITS, KOLBIX_PORT_BITS,
    KOLBIX_PORT_BITS, KOLBIX_PORT_BITS, KOLBIX_PORT_BITS,
};

#define KOLBIX_NO_TIMERS                                                                \
    NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER, \
        NOT_ON_TIMER, NOT_ON_TIMER
// PWM: PB4 OC2A, PB5 OC1A, PB6 OC1B, PB7 OC0A, PD0 OC0B.
const uint8_t PROGMEM digital_pin_to_timer_PGM[] = {
    KOLBIX_NO_TIMERS, NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER,     NOT_ON_TIMER,
    TIMER2A,          TIMER1A,      TIMER1B,      TIMER0A,          KOLBIX_NO_TIMERS,
    TIMER0B,          NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER,     NOT_ON_TIMER,
    NOT_ON_TIMER,     NOT_ON_TIMER, NOT_ON_TIMER, KOLBIX_NO_TIMERS, KOLBIX_NO_TIMERS,
};

#endif /* ARDUINO_MAIN */

#define SERIAL_PORT_MONITOR Serial
#define SERIAL_PORT_USBVIRTUAL Serial
#define SERIAL_PORT_HARDWARE Serial1
#define SERIAL_PORT_HARDWARE_OPEN Serial1

#endif /* Pins_Arduino_h */
