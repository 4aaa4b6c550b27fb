/*
  Pin numbering of the Kolbix Wisp (AT90USB162) board.

  Pin 8*k + b is bit b of port B, C, D for k = 0 .. 2: pins 0-7 are PB0-PB7, 8-15 PC0-PC7
  (PC3 and PC1 are not on the chip's pins as inputs of their own: PC1 is the reset line),
  16-23 PD0-PD7. The chip has no analog inputs. The LED is on PD6 (pin 22). SPI: SS PB0 (0),
  SCK PB1 (1), MOSI PB2 (2), MISO PB3 (3). Serial is the USB serial port, Serial1 the UART
  on PD2/PD3 (pins 18, 19).
*/
#ifndef Pins_Arduino_h
#define Pins_Arduino_h

#include <avr/pgmspace.h>

#define NUM_DIGITAL_PINS 24
#define NUM_ANALOG_INPUTS 0

#define TX_RX_LED_INIT
#define TXLED0
#define TXLED1
#define RXLED0
#define RXLED1

#define LED_BUILTIN 22

#define PIN_SPI_SS (0)
#define PIN_SPI_SCK (1)
#define PIN_SPI_MOSI (2)
#define PIN_SPI_MISO (3)
static const uint8_t SS = PIN_SPI_SS;
static const uint8_t SCK = PIN_SPI_SCK;
static const uint8_t MOSI = PIN_SPI_MOSI;
static const uint8_t MISO = PIN_SPI_MISO;

#define analogInputToDigitalPin(p) (-1)
#define digitalPinHasPWM(p) ((p) == 7 || (p) == 13 || (p) == 14 || (p) == 16)

// Pin change interrupts: PCINT0-7 on port B.
#define digitalPinToPCICR(p) (((p) >= 0 && (p) <= 7) ? (&PCICR) : ((uint8_t*)0))
#define digitalPinToPCICRbit(p) 0
#define digitalPinToPCMSK(p) (((p) >= 0 && (p) <= 7) ? (&PCMSK0) : ((uint8_t*)0))
#define digitalPinToPCMSKbit(p) (p)

// INT0-INT3 on PD0-PD3.
#define digitalPinToInterrupt(p) ((p) >= 16 && (p) <= 19 ? (p)-16 : NOT_AN_INTERRUPT)

#ifdef ARDUINO_MAIN

const uint16_t PROGMEM port_to_mode_PGM[] = {
    NOT_A_PORT, NOT_A_PORT, (uint16_t)&DDRB, (uint16_t)&DDRC, (uint16_t)&DDRD,
};

const uint16_t PROGMEM port_to_output_PGM[] = {
    NOT_A_PORT, NOT_A_PORT, (uint16_t)&PORTB, (uint16_t)&PORTC, (uint16_t)&PORTD,
};

const uint16_t PROGMEM port_to_input_PGM[] = {
    NOT_A_PORT, NOT_A_PORT, (uint16_t)&PINB, (uint16_t)&PINC, (uint16_t)&PIND,
};

#define KOLBIX_PORT_PINS(port) port, port, port, port, port, port, port, port
const uint8_t PROGMEM digital_pin_to_port_PGM[] = {
    KOLBIX_PORT_PINS(PB),
    KOLBIX_PORT_PINS(PC),
    KOLBIX_PORT_PINS(PD),
};

#define KOLBIX_PORT_BITS _BV(0), _BV(1), _BV(2), _BV(3), _BV(4), _BV(5), _BV(6), _BV(7)
const uint8_t PROGMEM digital_pin_to_bit_mask_PGM[] = {
    KOLBIX_PORT_BITS,
    KOLBIX_PORT_BITS,
    KOLBIX_PORT_BITS,
};

// PWM: PB7 OC0A, PC5 OC1B, PC6 OC1A, PD0 OC0B.
const uint8_t PROGMEM digital_pin_to_timer_PGM[] = {
    NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER,
    NOT_ON_TIMER, TIMER0A,      NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER,
    NOT_ON_TIMER, TIMER1B,      TIMER1A,      NOT_ON_TIMER, TIMER0B,      NOT_ON_TIMER,
    NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER, NOT_ON_TIMER,
};

#endif /* ARDUINO_MAIN */

#define SERIAL_PORT_MONITOR Serial
#define SERIAL_PORT_USBVIRTUAL Serial
#define SERIAL_PORT_HARDWARE Serial1
#define SERIAL_PORT_HARDWARE_OPEN Serial1

#endif /* Pins_Arduino_h */
