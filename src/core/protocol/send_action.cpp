#include "protocol/send_action.h"

#include <cmath>

#include "board/gen2_board.h"
#include "board/gen3_board.h"

namespace pravik::protocol {

bool sendAction(Board& board, Generation generation, const SetAction& action) {
    const Location& at = action.location;
    Gen2Board* g2 = board.gen2();
    Gen3Board* g3 = board.gen3();
    const bool gen3 = generation == Generation::gen3;
    if (gen3 ? g3 == nullptr : g2 == nullptr) {
        return false;
    }
    switch (action.operation) {
        case Operation::setPumpVoltage:
            g3->setPumpVoltage(at, action.number);
            break;
        case Operation::setPumpFrequency:
            gen3 ? g3->setPumpFrequency(at, action.number)
                 : g2->setPumpFrequency(action.index, action.number);
            break;
        case Operation::setPumpSignalShape:
            gen3 ? g3->setPumpSignalShape(at, action.shape)
                 : g2->setPumpSignalShape(action.index, action.shape);
            break;
        case Operation::switchPump:
            gen3 ? g3->switchPump(at, action.on) : g2->switchPump(action.index, action.on);
            break;
        case Operation::configureSocket:
            g3->configureSocket(at, action.valveType);
            break;
        case Operation::switchSocketValve:
            g3->switchSocketValve(at, action.valve, action.on);
            break;
        case Operation::switchBistableValve:
            gen3 ? g3->switchBistableValve(at, action.on) : g2->switchBistableValve(action.on);
            break;
        case Operation::setControlType:
            g3->setControlType(at, action.controlType);
            break;
        case Operation::setControlTarget:
            g3->setControlTarget(at, action.number);
            break;
        case Operation::setControlGain:
            g3->setControlGain(at, action.term, action.number);
            break;
        case Operation::setControlHysteresis:
            g3->setControlHysteresis(at, wholeNumber(action.number));
            break;
        case Operation::switchControl:
            g3->switchControl(at, action.on);
            break;
        case Operation::switchSensor:
            if (gen3) {
                g3->switchSensor(at, std::get<SensorType>(*action.sensor), action.on);
            } else {
                g2->switchSensor(std::get<Gen2Sensor>(*action.sensor), action.on);
            }
            break;
        case Operation::setPumpAmplitude:
            g2->setPumpAmplitude(action.index, action.number);
            break;
        case Operation::setValveType:
            g2->setValveType(action.valveType);
            break;
        case Operation::switchValve:
            g2->switchValve(action.index, action.on);
            break;
        case Operation::chooseFlowControlType:
            g2->chooseFlowControlType(action.controlType);
            break;
        case Operation::setFlowControlTarget:
            g2->setFlowControlTarget(wholeNumber(action.number));
            break;
        case Operation::setFlowControlGains:
            g2->setFlowControlGains(action.kp, action.ki, action.kd);
            break;
        case Operation::switchFlowControl:
            g2->switchFlowControl(action.on);
            break;
    }
    return true;
}

int wholeNumber(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace pravik::protocol
