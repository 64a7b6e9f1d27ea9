<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Astr</name>
    <message>
        <source>Bath: </source>
        <comment>IDS_0</comment>
        <translation>Термостат: </translation>
    </message>
    <message>
        <source>Bath: not selected</source>
        <comment>IDS_1</comment>
        <translation>Термостат: не выбран</translation>
    </message>
    <message>
        <source>Record</source>
        <comment>IDS_2</comment>
        <translation>Запись</translation>
    </message>
    <message>
        <source>Stop</source>
        <comment>IDS_3</comment>
        <translation>Стоп</translation>
    </message>
    <message>
        <source> </source>
        <comment>IDS_4</comment>
        <translation> </translation>
    </message>
    <message>
        <source>All measured data will be deleted. Proceed?</source>
        <comment>IDS_5</comment>
        <translation>Все измеренные значения будут удалены.
Продолжить?</translation>
    </message>
    <message>
        <source>Nope</source>
        <comment>IDS_6</comment>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Void</source>
        <comment>IDS_7</comment>
        <translation>Пустой</translation>
    </message>
    <message>
        <source>Tracking:</source>
        <comment>IDS_8</comment>
        <translation>Захват: </translation>
    </message>
    <message>
        <source>Click on the graph line to get coordinates</source>
        <comment>IDS_9</comment>
        <translation>Клик по графику - для получения координат</translation>
    </message>
    <message>
        <source>Unexpected response</source>
        <comment>IDS_10</comment>
        <translation>Неожиданный ответ термостата</translation>
    </message>
    <message>
        <source>Invalid request. Status code</source>
        <comment>IDS_11</comment>
        <translation>Ошибочный запрос. Код статуса</translation>
    </message>
    <message>
        <source>Setpoint value is not a number</source>
        <comment>IDS_12</comment>
        <translation>Введенное значение уставки не является числом</translation>
    </message>
    <message>
        <source>: invalid request format</source>
        <comment>IDS_13</comment>
        <translation>: неверный формат запроса</translation>
    </message>
    <message>
        <source>: invalid value format</source>
        <comment>IDS_14</comment>
        <translation>: неверный формат значения</translation>
    </message>
    <message>
        <source>: unknown addressee</source>
        <comment>IDS_15</comment>
        <translation>: неизвестный адресат</translation>
    </message>
    <message>
        <source>: unknown command</source>
        <comment>IDS_16</comment>
        <translation>: неизвестная операция</translation>
    </message>
    <message>
        <source>: value out of range</source>
        <comment>IDS_17</comment>
        <translation>: значение вне диапазона</translation>
    </message>
    <message>
        <source>: command not available in &quot;OFF&quot; state</source>
        <comment>IDS_18</comment>
        <translation>: команда не доступна в состоянии &quot;выключено&quot;</translation>
    </message>
    <message>
        <source>Bath is off</source>
        <comment>IDS_19</comment>
        <translation>Термостат выключен</translation>
    </message>
    <message>
        <source>no alarm</source>
        <comment>IDS_20</comment>
        <translation>норма</translation>
    </message>
    <message>
        <source>overheat</source>
        <comment>IDS_21</comment>
        <translation>перегрев</translation>
    </message>
    <message>
        <source>low level</source>
        <comment>IDS_22</comment>
        <translation>уровень</translation>
    </message>
    <message>
        <source>pump</source>
        <comment>IDS_23</comment>
        <translation>насос</translation>
    </message>
    <message>
        <source>heater</source>
        <comment>IDS_24</comment>
        <translation>ТЭНы</translation>
    </message>
    <message>
        <source>ADC</source>
        <comment>IDS_25</comment>
        <translation>АЦП</translation>
    </message>
    <message>
        <source>sensor</source>
        <comment>IDS_26</comment>
        <translation>датчик</translation>
    </message>
    <message>
        <source>Unsaved data will be lost. Open the file anyway?</source>
        <comment>IDS_27</comment>
        <translation>Не сохраненные данные будут потеряны. Все равно открыть файл?</translation>
    </message>
    <message>
        <source>Data was modified. Save changes?</source>
        <comment>IDS_28</comment>
        <translation>Дaнные были изменены. Сохранить изменения?</translation>
    </message>
    <message>
        <source> (adapter)</source>
        <comment>IDS_29</comment>
        <translation> (адаптер)</translation>
    </message>
    <message>
        <source>T(int)</source>
        <comment>IDS_30</comment>
        <translation>T(внутр)</translation>
    </message>
    <message>
        <source>T(ext)</source>
        <comment>IDS_31</comment>
        <translation>T(внеш)</translation>
    </message>
    <message>
        <source>Power</source>
        <comment>IDS_32</comment>
        <translation>Мощность</translation>
    </message>
    <message>
        <source>The previous version of the file will be loaded</source>
        <comment>IDS_33</comment>
        <translation>Будет загружен файл предыдущей версии программы</translation>
    </message>
</context>
<context>
    <name>Alarm</name>
    <message>
        <source>Alarm: %1</source>
        <translation>Тревога: %1</translation>
    </message>
    <message>
        <source>Out of band</source>
        <translation>Вне допуска</translation>
    </message>
    <message>
        <source>Bath alarm</source>
        <translation>Авария термостата</translation>
    </message>
    <message>
        <source>Bath off</source>
        <translation>Термостат выключен</translation>
    </message>
    <message>
        <source>No readings</source>
        <translation>Нет показаний</translation>
    </message>
    <message>
        <source>Not taking commands</source>
        <translation>Не принимает команды</translation>
    </message>
    <message>
        <source>Program fault</source>
        <translation>Сбой программы</translation>
    </message>
    <message>
        <source>Record not written</source>
        <translation>Запись не сохраняется</translation>
    </message>
    <message>
        <source>Broker unreachable</source>
        <translation>Брокер недоступен</translation>
    </message>
    <message>
        <source>Alarm: raised: %1</source>
        <translation>Тревога: возникла: %1</translation>
    </message>
    <message>
        <source>Alarm: cleared: %1</source>
        <translation>Тревога: снята: %1</translation>
    </message>
    <message>
        <source>Alarm: acknowledged: %1</source>
        <translation>Тревога: подтверждена: %1</translation>
    </message>
</context>
<context>
    <name>TAlarmEngine</name>
    <message>
        <source>The bath reports an alarm: %1</source>
        <translation>Термостат сообщает об аварии: %1</translation>
    </message>
    <message>
        <source>The bath is switched off</source>
        <translation>Термостат выключен</translation>
    </message>
    <message>
        <source>The bath does not take commands</source>
        <translation>Термостат не принимает команды</translation>
    </message>
    <message>
        <source>The MQTT broker has been unreachable for %1 min</source>
        <translation>Брокер MQTT недоступен уже %1 мин</translation>
    </message>
    <message>
        <source>The temperature is %1 °C above the setpoint %2 °C</source>
        <translation>Температура на %1 °C выше уставки %2 °C</translation>
    </message>
    <message>
        <source>The temperature is %1 °C below the setpoint %2 °C</source>
        <translation>Температура на %1 °C ниже уставки %2 °C</translation>
    </message>
    <message>
        <source>No bath is selected</source>
        <translation>Термостат не выбран</translation>
    </message>
    <message>
        <source>The bath was unplugged or deselected</source>
        <translation>Термостат отключён, или его выбор снят</translation>
    </message>
    <message>
        <source>No reading of the internal temperature for %1 s</source>
        <translation>Нет показаний внутренней температуры уже %1 с</translation>
    </message>
    <message>
        <source>The record is not written: %1</source>
        <translation>Запись не сохраняется: %1</translation>
    </message>
    <message>
        <source>Only %1 MB free on the record&apos;s disk</source>
        <translation>На диске записи свободно только %1 МБ</translation>
    </message>
</context>
<context>
    <name>Journal</name>
    <message>
        <source>A recording of bath %1 from %2 was not saved. Restore it?</source>
        <translation>Запись термостата %1 от %2 не сохранена. Восстановить?</translation>
    </message>
    <message>
        <source>Unsaved data will be lost. Restore the recording anyway?</source>
        <translation>Несохранённые данные будут потеряны. Всё равно восстановить запись?</translation>
    </message>
    <message>
        <source>the system names no folder for the program&apos;s data</source>
        <translation>система не указывает папку для данных программы</translation>
    </message>
    <message>
        <source>the folder %1 cannot be made</source>
        <translation>не удаётся создать папку %1</translation>
    </message>
    <message>
        <source>another running Quintara keeps its journal there</source>
        <translation>там ведёт журнал другая запущенная копия Quintara</translation>
    </message>
    <message>
        <source>no permission to write in the folder</source>
        <translation>нет права записи в папку</translation>
    </message>
    <message>
        <source>Recording journal cannot be written: %1</source>
        <translation>Журнал записи не удаётся записать: %1</translation>
    </message>
    <message>
        <source>Recording journal cannot be read: %1</source>
        <translation>Журнал записи не удаётся прочитать: %1</translation>
    </message>
    <message>
        <source>A recording from %1 was not saved. Restore it?</source>
        <translation>Запись от %1 не была сохранена. Восстановить её?</translation>
    </message>
    <message>
        <source>its lock file cannot be made</source>
        <translation>не удаётся создать его файл блокировки</translation>
    </message>
</context>
<context>
    <name>FileWriter</name>
    <message>
        <source>it is not a regular file</source>
        <translation>это не обычный файл</translation>
    </message>
</context>
<context>
    <name>RecordFile</name>
    <message>
        <source>another program</source>
        <translation>другая программа</translation>
    </message>
    <message>
        <source>The file %1 is held by %2 (process %3), which writes to it: it is not replaced. Save the record under another name.</source>
        <translation>Файл %1 занят программой %2 (процесс %3), которая пишет в него: он не будет заменён. Сохраните запись под другим именем.</translation>
    </message>
</context>
<context>
    <name>RecordEvents</name>
    <message>
        <source>Bath %1 connected through an adapter</source>
        <translation>Термостат %1 подключён через адаптер</translation>
    </message>
    <message>
        <source>Bath %1 connected directly</source>
        <translation>Термостат %1 подключён напрямую</translation>
    </message>
    <message>
        <source>Program %1</source>
        <translation>Программа %1</translation>
    </message>
    <message>
        <source>Setpoint %1 °C</source>
        <translation>Уставка %1 °C</translation>
    </message>
</context>
<context>
    <name>TextLanguage</name>
    <message>
        <source>English</source>
        <translation>Русский</translation>
    </message>
</context>
<context>
    <name>TProgramRunner</name>
    <message>
        <source>The program paused at step %1 of %2: %3</source>
        <translation>Программа приостановлена на шаге %1 из %2: %3</translation>
    </message>
    <message>
        <source>The program failed at step %1 of %2: %3</source>
        <translation>Сбой программы на шаге %1 из %2: %3</translation>
    </message>
    <message>
        <source>paused by the user</source>
        <translation>приостановлено пользователем</translation>
    </message>
    <message>
        <source>the bath is off</source>
        <translation>термостат выключен</translation>
    </message>
    <message>
        <source>the bath was unplugged</source>
        <translation>термостат отключён</translation>
    </message>
    <message>
        <source>no readings</source>
        <translation>нет показаний</translation>
    </message>
    <message>
        <source>an unexpected error</source>
        <translation>непредвиденная ошибка</translation>
    </message>
    <message>
        <source>Step %1 of %2 ramp to %3 °C at %4 °C/min</source>
        <translation>Шаг %1 из %2 до %3 °C со скоростью %4 °C/мин</translation>
    </message>
    <message>
        <source>Step %1 of %2 jump to %3 °C</source>
        <translation>Шаг %1 из %2 переход на %3 °C</translation>
    </message>
    <message>
        <source>Paused %1</source>
        <translation>Пауза %1</translation>
    </message>
    <message>
        <source>Resumed</source>
        <translation>Продолжено</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Остановлено</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Завершено</translation>
    </message>
    <message>
        <source>Failed %1</source>
        <translation>Сбой %1</translation>
    </message>
    <message>
        <source>Step %1 of %2: ramping to %3 °C at %4 °C/min, %5 min to go</source>
        <translation>Шаг %1 из %2: нагрев/охлаждение до %3 °C со скоростью %4 °C/мин, осталось %5 мин</translation>
    </message>
    <message>
        <source>Step %1 of %2: setting %3 °C</source>
        <translation>Шаг %1 из %2: установка %3 °C</translation>
    </message>
    <message>
        <source>Step %1 of %2: waiting until stable at %3 °C</source>
        <translation>Шаг %1 из %2: ожидание стабильности при %3 °C</translation>
    </message>
    <message>
        <source>Step %1 of %2: waiting until stable at %3 °C, %4 °C to go, waited %5 min, %6 min within the band</source>
        <translation>Шаг %1 из %2: ожидание стабильности при %3 °C, до цели %4 °C, прошло %5 мин, в пределах полосы %6 мин</translation>
    </message>
    <message>
        <source>Step %1 of %2: approaching %3 °C</source>
        <translation>Шаг %1 из %2: выход на %3 °C</translation>
    </message>
    <message>
        <source>Step %1 of %2: approaching %3 °C, %4 °C to go, about %5 min</source>
        <translation>Шаг %1 из %2: выход на %3 °C, до цели %4 °C, около %5 мин</translation>
    </message>
    <message>
        <source>Step %1 of %2: ramping to %3 °C at %4 °C/min, %5 min to go, the bath is %6 °C behind</source>
        <translation>Шаг %1 из %2: нагрев/охлаждение до %3 °C со скоростью %4 °C/мин, осталось %5 мин, термостат отстаёт на %6 °C</translation>
    </message>
    <message>
        <source>Stable at %1 °C: hold of step %2 of %3 begins</source>
        <translation>Стабильно при %1 °C: начало выдержки шага %2 из %3</translation>
    </message>
    <message>
        <source>Step %1 of %2: holding %3 °C, %4 min left</source>
        <translation>Шаг %1 из %2: выдержка %3 °C, осталось %4 мин</translation>
    </message>
    <message>
        <source>Paused: %1</source>
        <translation>Пауза: %1</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Сбой: %1</translation>
    </message>
</context>
<context>
    <name>ProgramFile</name>
    <message>
        <source>The program file %1 cannot be read: %2</source>
        <translation>Файл программы %1 не читается: %2</translation>
    </message>
    <message>
        <source>The program file %1 cannot be written: %2</source>
        <translation>Файл программы %1 не записывается: %2</translation>
    </message>
    <message>
        <source>it is larger than 1 MB</source>
        <translation>он больше 1 МБ</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>это папка</translation>
    </message>
    <message>
        <source>it is not UTF-8 text</source>
        <translation>это не текст в UTF-8</translation>
    </message>
    <message>
        <source>it is not JSON: %1 at byte %2</source>
        <translation>это не JSON: %1 в байте %2</translation>
    </message>
    <message>
        <source>it is not a JSON object</source>
        <translation>это не объект JSON</translation>
    </message>
    <message>
        <source>format must be &quot;%1&quot;</source>
        <translation>формат — &quot;%1&quot;</translation>
    </message>
    <message>
        <source>version must be a whole number from 1</source>
        <translation>версия — целое число от 1</translation>
    </message>
    <message>
        <source>the file is from a newer version of Quintara (format version %1; this one reads up to %2)</source>
        <translation>файл из более новой версии Quintara (версия формата %1, эта версия читает до %2)</translation>
    </message>
    <message>
        <source>name must be text of at most %1 characters</source>
        <translation>название — текст не длиннее %1 знаков</translation>
    </message>
    <message>
        <source>steps must be a list of %1 to %2 steps</source>
        <translation>шаги — список от %1 до %2 шагов</translation>
    </message>
    <message>
        <source>step %1 must be a JSON object</source>
        <translation>шаг %1 — объект JSON</translation>
    </message>
    <message>
        <source>step %1: target must be a number of °C from %2 to %3</source>
        <translation>шаг %1: цель — число °C от %2 до %3</translation>
    </message>
    <message>
        <source>step %1: ramp must be a number of °C/min from %2 to %3, or null for a jump</source>
        <translation>шаг %1: скорость — число °C/мин от %2 до %3 или null для перехода</translation>
    </message>
    <message>
        <source>step %1: wait_stable must be true or false</source>
        <translation>шаг %1: ждать стабильности — true или false</translation>
    </message>
    <message>
        <source>step %1: hold must be a number of minutes from %2 to %3</source>
        <translation>шаг %1: выдержка — число минут от %2 до %3</translation>
    </message>
</context>
<context>
    <name>Protocol</name>
    <message>
        <source>The bath does not take commands</source>
        <translation>Термостат не принимает команды</translation>
    </message>
    <message>
        <source>The bath did not answer</source>
        <translation>Термостат не ответил</translation>
    </message>
</context>
<context>
    <name>RecordView</name>
    <message>
        <source>Record</source>
        <translation>Запись</translation>
    </message>
</context>
<context>
    <name>Selection</name>
    <message>
        <source>The bath %1 is in use by another Quintara (process %2)</source>
        <translation>Термостат %1 используется другой копией Quintara (процесс %2)</translation>
    </message>
    <message>
        <source>The bath %1 is in use by another program</source>
        <translation>Термостат %1 используется другой программой</translation>
    </message>
    <message>
        <source>The bath %1 was unplugged</source>
        <translation>Термостат %1 отключён</translation>
    </message>
    <message>
        <source>The product pattern &quot;%1&quot; (usb/pname in %2) is not a valid regular expression: %3. No bath can be recognised until it is corrected.</source>
        <translation>Шаблон имени изделия &quot;%1&quot; (usb/pname в %2) не является правильным регулярным выражением: %3. Термостаты не будут найдены, пока он не исправлен.</translation>
    </message>
    <message>
        <source>The bath %1 cannot be opened for reading and writing (%2). Install the udev rule 70-quintara.rules (see &quot;Using a real bath&quot; in the README), then run &quot;sudo udevadm trigger&quot; or plug the bath in again.</source>
        <translation>Термостат %1 нельзя открыть для чтения и записи (%2). Установите правило udev 70-quintara.rules (см. &quot;Using a real bath&quot; в README), затем выполните &quot;sudo udevadm trigger&quot; или подключите термостат заново.</translation>
    </message>
    <message>
        <source>Hot-plug is off: no udev daemon</source>
        <translation>Автоподключение выключено: нет службы udev</translation>
    </message>
    <message>
        <source>The bath %1 cannot be opened for reading and writing (%2). Nothing can be sent to it or read from it.</source>
        <translation>Термостат %1 нельзя открыть для чтения и записи (%2). Ему ничего нельзя отправить и от него ничего нельзя получить.</translation>
    </message>
</context>
<context>
    <name>Stability</name>
    <message>
        <source>Stable for %1 min</source>
        <translation>Стабильно %1 мин</translation>
    </message>
    <message>
        <source>Settling: %1 °C spread, %2 °C from the setpoint, %3 min</source>
        <translation>Выход на режим: разброс %1 °C, до уставки %2 °C, %3 мин</translation>
    </message>
    <message>
        <source>Off setpoint by %1 °C</source>
        <translation>Отклонение от уставки %1 °C</translation>
    </message>
</context>
<context>
    <name>StatusBar</name>
    <message>
        <source>Bath</source>
        <translation>Термостат</translation>
    </message>
    <message>
        <source>Bath state</source>
        <translation>Состояние термостата</translation>
    </message>
    <message>
        <source>Errors</source>
        <translation>Ошибки</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
</context>
<context>
    <name>TRecordFiles</name>
    <message>
        <source>The file %1 is being written by %2 (process %3).

Follow this recording?</source>
        <translation>В файл %1 сейчас пишет %2 (процесс %3).

Следить за этой записью?</translation>
    </message>
    <message>
        <source>another program</source>
        <translation>другая программа</translation>
    </message>
    <message>
        <source>%1 is the recording being followed: the window never writes into it. Save the record under another name.</source>
        <translation>За записью %1 идёт слежение: окно никогда не пишет в этот файл. Сохраните запись под другим именем.</translation>
    </message>
    <message>
        <source>Following ended: the file was moved or replaced (a recorder may go on in a new file)</source>
        <translation>Слежение прекращено: файл перемещён или заменён (регистратор может продолжать запись в новый файл)</translation>
    </message>
    <message>
        <source>Following ended: the file got shorter</source>
        <translation>Слежение прекращено: файл стал короче</translation>
    </message>
    <message>
        <source>Following ended: %1</source>
        <translation>Слежение прекращено: %1</translation>
    </message>
</context>
<context>
    <name>TMainFrm</name>
    <message>
        <source>Stop following</source>
        <translation>Прекратить слежение</translation>
    </message>
    <message>
        <source>Stop following the recording: the record keeps the rows that have arrived</source>
        <translation>Перестать следить за записью: пришедшие строки останутся в записи</translation>
    </message>
    <message>
        <source>Recording is not possible while a recorder&apos;s file is followed: the record is that file&apos;s. Stop following first.</source>
        <translation>Пока идёт слежение за файлом регистратора, записывать нельзя: запись принадлежит этому файлу. Сначала перестаньте следить.</translation>
    </message>
    <message>
        <source>More errors while the box is open: %1</source>
        <translation>Ещё ошибок, пока открыто окно сообщения: %1</translation>
    </message>
    <message>
        <source>In use by process %1</source>
        <translation>Используется процессом %1</translation>
    </message>
    <message>
        <source>In use by another process</source>
        <translation>Используется другим процессом</translation>
    </message>
    <message>
        <source>Readings not published while the MQTT broker was away: %1</source>
        <translation>Не опубликовано показаний, пока MQTT-брокер был недоступен: %1</translation>
    </message>
    <message>
        <source>Program</source>
        <translation>Программа</translation>
    </message>
    <message>
        <source>A program is running. Stop it and close?</source>
        <translation>Выполняется программа. Остановить и закрыть?</translation>
    </message>
    <message>
        <source>A program is running. Stop it and choose another bath?</source>
        <translation>Выполняется программа. Остановить и выбрать другой термостат?</translation>
    </message>
    <message>
        <source>Quintara v7.3 - Orvelle</source>
        <translation>Quintara v7.3 - Orvelle</translation>
    </message>
    <message>
        <source>ToolBar</source>
        <translation>ToolBar</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>Настройки программы</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>ToolButton5</source>
        <translation>ToolButton5</translation>
    </message>
    <message>
        <source>List of connected baths</source>
        <translation>Список подключенных термостатов</translation>
    </message>
    <message>
        <source>Bath</source>
        <translation>Термостаты</translation>
    </message>
    <message>
        <source>ToolButton2</source>
        <translation>ToolButton2</translation>
    </message>
    <message>
        <source>Temperature, °C</source>
        <translation>Температура, °C</translation>
    </message>
    <message>
        <source>Setpoint, °C</source>
        <translation>Уставка, °C</translation>
    </message>
    <message>
        <source>New setpoint</source>
        <translation>Задать новую уставку</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>Read bath&apos;s setpoint</source>
        <translation>Прочитать из термостата текущую уставку</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>Прочитать</translation>
    </message>
    <message>
        <source>Safety:</source>
        <translation>Защита:</translation>
    </message>
    <message>
        <source>no alarm</source>
        <translation>норма</translation>
    </message>
    <message>
        <source>Plot</source>
        <translation>Графики</translation>
    </message>
    <message>
        <source>Panel5</source>
        <translation>Panel5</translation>
    </message>
    <message>
        <source>View whole plot</source>
        <translation>Показать всю запись</translation>
    </message>
    <message>
        <source>Whole record</source>
        <translation>Вся запись</translation>
    </message>
    <message>
        <source>Scale factor</source>
        <translation>Коэффициент масштаба</translation>
    </message>
    <message>
        <source>0.001</source>
        <translation>0.001</translation>
    </message>
    <message>
        <source>Auto scale</source>
        <translation>Автомасштаб</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Авто</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>Масштаб</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Запись</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистка</translation>
    </message>
    <message>
        <source>Frame</source>
        <translation>Фрейм</translation>
    </message>
    <message>
        <source>Trace</source>
        <translation>Захват</translation>
    </message>
    <message>
        <source>Nope</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>Таблица</translation>
    </message>
    <message>
        <source>Console</source>
        <translation>Консоль</translation>
    </message>
    <message>
        <source>clr - clear console</source>
        <translation>clr - очищает консоль</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Open plot</source>
        <translation>Открыть графики</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Save plot</source>
        <translation>Сохранить графики</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Печать</translation>
    </message>
    <message>
        <source>Print plot</source>
        <translation>Печать графиков</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Copy plot to clipboard</source>
        <translation>Копировать графики в буфер обмена</translation>
    </message>
    <message>
        <source>5 minutes</source>
        <translation>5 минут</translation>
    </message>
    <message>
        <source>15 minutes</source>
        <translation>15 минут</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 минут</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 час</translation>
    </message>
    <message>
        <source>2 hours</source>
        <translation>2 часа</translation>
    </message>
    <message>
        <source>Open plot file</source>
        <translation>Открытие файла данных</translation>
    </message>
    <message>
        <source>Save plot file</source>
        <translation>Сохранение данных в файл</translation>
    </message>
    <message>
        <source>Application files (*.csv);;All files (*)</source>
        <translation>Файлы приложения (*.csv);;Все файлы (*)</translation>
    </message>
    <message>
        <source>Unable to print on %1</source>
        <translation>Не удалось напечатать на %1</translation>
    </message>
</context>
<context>
    <name>TProgramPage</name>
    <message>
        <source>Name</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>#</source>
        <translation>№</translation>
    </message>
    <message>
        <source>Target °C</source>
        <translation>Цель °C</translation>
    </message>
    <message>
        <source>Ramp °C/min</source>
        <translation>Скорость °C/мин</translation>
    </message>
    <message>
        <source>Wait stable</source>
        <translation>Ждать стабильности</translation>
    </message>
    <message>
        <source>Hold min</source>
        <translation>Выдержка мин</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Вверх</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>Вниз</translation>
    </message>
    <message>
        <source>Open…</source>
        <translation>Открыть…</translation>
    </message>
    <message>
        <source>Save…</source>
        <translation>Сохранить…</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Пуск</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <source>Record while the program runs</source>
        <translation>Записывать во время программы</translation>
    </message>
    <message>
        <source>Enter a number</source>
        <translation>Введите число</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a number</source>
        <translation>«%1» — не число</translation>
    </message>
    <message>
        <source>The target must be from %1 to %2 °C</source>
        <translation>Цель должна быть от %1 до %2 °C</translation>
    </message>
    <message>
        <source>The rate must be from %1 to %2 °C/min; leave the cell empty for a jump</source>
        <translation>Скорость должна быть от %1 до %2 °C/мин; оставьте ячейку пустой, чтобы задать цель сразу</translation>
    </message>
    <message>
        <source>The hold must be from %1 to %2 min</source>
        <translation>Выдержка должна быть от %1 до %2 мин</translation>
    </message>
    <message>
        <source>Empty: the target is written at once</source>
        <translation>Пусто: цель задаётся сразу</translation>
    </message>
    <message>
        <source>Program files (*.%1);;All files (*)</source>
        <translation>Файлы программ (*.%1);;Все файлы (*)</translation>
    </message>
    <message>
        <source>Open program</source>
        <translation>Открытие программы</translation>
    </message>
    <message>
        <source>Save program</source>
        <translation>Сохранение программы</translation>
    </message>
    <message>
        <source>The program cannot run: no bath is selected</source>
        <translation>Программа не может быть запущена: термостат не выбран</translation>
    </message>
    <message>
        <source>The program cannot resume: no bath is selected</source>
        <translation>Программа не может быть продолжена: термостат не выбран</translation>
    </message>
    <message>
        <source>Faster than this bath has shown: %1 °C/min heating</source>
        <translation>Быстрее, чем этот термостат нагревался до сих пор: %1 °C/мин</translation>
    </message>
    <message>
        <source>Faster than this bath has shown: %1 °C/min cooling</source>
        <translation>Быстрее, чем этот термостат охлаждался до сих пор: %1 °C/мин</translation>
    </message>
    <message>
        <source>Run the program?</source>
        <translation>Запустить программу?</translation>
    </message>
    <message>
        <source>Run the program &quot;%1&quot;?</source>
        <translation>Запустить программу «%1»?</translation>
    </message>
    <message>
        <source>One step</source>
        <translation>Один шаг</translation>
    </message>
    <message numerus="yes">
        <source>%n steps</source>
        <translation>
            <numerusform>%n шаг</numerusform>
            <numerusform>%n шага</numerusform>
            <numerusform>%n шагов</numerusform>
        </translation>
    </message>
    <message>
        <source>Target %1 °C</source>
        <translation>Цель: %1 °C</translation>
    </message>
    <message>
        <source>Targets from %1 to %2 °C</source>
        <translation>Цели: от %1 до %2 °C</translation>
    </message>
    <message>
        <source>Expected time: under a minute</source>
        <translation>Ожидаемая продолжительность: меньше минуты</translation>
    </message>
    <message>
        <source>Expected time: about %1</source>
        <translation>Ожидаемая продолжительность: около %1</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 мин</translation>
    </message>
    <message>
        <source>%1 h</source>
        <translation>%1 ч</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 ч %2 мин</translation>
    </message>
</context>
<context>
    <name>TSettingsFrm</name>
    <message>
        <source>Stability window, min</source>
        <translation>Окно стабильности, мин</translation>
    </message>
    <message>
        <source>Stability band, °C</source>
        <translation>Полоса стабильности, °C</translation>
    </message>
    <message>
        <source>Setpoint tolerance, °C</source>
        <translation>Допуск уставки, °C</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>Настройки программы</translation>
    </message>
    <message>
        <source>Polling time, ms</source>
        <translation>Период опроса термостата, мс</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Общие</translation>
    </message>
    <message>
        <source>Alarms</source>
        <translation>Тревоги</translation>
    </message>
    <message>
        <source>Alarm band around the setpoint, °C</source>
        <translation>Допуск тревоги от уставки, °C</translation>
    </message>
    <message>
        <source>Alarm delay, min</source>
        <translation>Задержка тревоги, мин</translation>
    </message>
    <message>
        <source>Alarm conditions</source>
        <translation>Условия тревоги</translation>
    </message>
    <message>
        <source>Command run at each alarm and clearing:</source>
        <translation>Команда при каждой тревоге и её снятии:</translation>
    </message>
    <message>
        <source>Desktop notifications</source>
        <translation>Уведомления на рабочем столе</translation>
    </message>
</context>
<context>
    <name>TAlarmStrip</name>
    <message>
        <source>(cleared at %1)</source>
        <translation>(снята в %1)</translation>
    </message>
    <message>
        <source>(acknowledged)</source>
        <translation>(подтверждена)</translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation>Подтвердить</translation>
    </message>
    <message>
        <source>Acknowledges the alarm: %1</source>
        <translation>Подтверждает тревогу: %1</translation>
    </message>
    <message>
        <source>Acknowledge all</source>
        <translation>Подтвердить все</translation>
    </message>
    <message>
        <source>Acknowledges every alarm that waits for it (%1)</source>
        <translation>Подтверждает все тревоги, ждущие подтверждения (%1)</translation>
    </message>
    <message>
        <source>Alarms: %1</source>
        <translation>Тревоги: %1</translation>
    </message>
</context>
<context>
    <name>TWebState</name>
    <message>
        <source>Quintara: watching a bath</source>
        <translation>Quintara: наблюдение за термостатом</translation>
    </message>
    <message>
        <source>Bath</source>
        <translation>Термостат</translation>
    </message>
    <message>
        <source>No bath is selected</source>
        <translation>Термостат не выбран</translation>
    </message>
    <message>
        <source>Readings now</source>
        <translation>Текущие показания</translation>
    </message>
    <message>
        <source>Internal temperature</source>
        <translation>Внутренняя температура</translation>
    </message>
    <message>
        <source>External temperature</source>
        <translation>Внешняя температура</translation>
    </message>
    <message>
        <source>Power</source>
        <translation>Мощность</translation>
    </message>
    <message>
        <source>Setpoint</source>
        <translation>Уставка</translation>
    </message>
    <message>
        <source>Readiness</source>
        <translation>Готовность</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Готов</translation>
    </message>
    <message>
        <source>Not ready</source>
        <translation>Не готов</translation>
    </message>
    <message>
        <source>Bath&apos;s alarm state</source>
        <translation>Аварийное состояние термостата</translation>
    </message>
    <message>
        <source>not read</source>
        <translation>не прочитано</translation>
    </message>
    <message>
        <source>Active alarms</source>
        <translation>Активные тревоги</translation>
    </message>
    <message>
        <source>No alarm is active</source>
        <translation>Активных тревог нет</translation>
    </message>
    <message>
        <source>since %1</source>
        <translation>с %1</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>Alarm</source>
        <translation>Тревога</translation>
    </message>
    <message>
        <source>Program</source>
        <translation>Программа</translation>
    </message>
    <message>
        <source>No program is running</source>
        <translation>Программа не выполняется</translation>
    </message>
    <message>
        <source>Step %1 of %2</source>
        <translation>Шаг %1 из %2</translation>
    </message>
    <message>
        <source>Expected end: %1</source>
        <translation>Ожидаемое окончание: %1</translation>
    </message>
    <message>
        <source>The last hours</source>
        <translation>Последние часы</translation>
    </message>
    <message>
        <source>Time shown</source>
        <translation>Показываемый период</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 час</translation>
    </message>
    <message>
        <source>6 hours</source>
        <translation>6 часов</translation>
    </message>
    <message>
        <source>24 hours</source>
        <translation>24 часа</translation>
    </message>
    <message>
        <source>No readings in this time</source>
        <translation>За это время показаний нет</translation>
    </message>
    <message>
        <source>%1 from %2 to %3, last %4</source>
        <translation>%1 от %2 до %3, последнее значение %4</translation>
    </message>
    <message>
        <source>T(int)</source>
        <translation>T(внутр)</translation>
    </message>
    <message>
        <source>T(ext)</source>
        <translation>T(внеш)</translation>
    </message>
    <message>
        <source>Last reading: %1</source>
        <translation>Последнее показание: %1</translation>
    </message>
    <message>
        <source>No fresh readings: the values shown are old</source>
        <translation>Новых показаний нет: показаны устаревшие значения</translation>
    </message>
    <message>
        <source>The bath is not connected</source>
        <translation>Термостат не подключён</translation>
    </message>
    <message>
        <source>The recorder does not answer</source>
        <translation>Регистратор не отвечает</translation>
    </message>
    <message>
        <source>Readings are coming in</source>
        <translation>Показания поступают</translation>
    </message>
</context>
<context>
    <name>TMqttPublisher</name>
    <message>
        <source>MQTT broker %1 cannot be reached: %2</source>
        <translation>MQTT-брокер %1 недоступен: %2</translation>
    </message>
    <message>
        <source>MQTT broker %1 is reachable again</source>
        <translation>MQTT-брокер %1 снова доступен</translation>
    </message>
    <message>
        <source>%1 readings were not delivered to MQTT broker %2</source>
        <translation>MQTT-брокеру %2 не доставлено показаний: %1</translation>
    </message>
    <message>
        <source>%1 alarm events were not published to MQTT broker %2</source>
        <translation>MQTT-брокеру %2 не опубликовано событий тревог: %1</translation>
    </message>
    <message>
        <source>nothing was acknowledged for %1 s</source>
        <translation>за %1 с ничего не подтверждено</translation>
    </message>
    <message>
        <source>it sent %1 bytes, more than a publisher is ever sent</source>
        <translation>он прислал %1 байт — больше, чем издателю присылают</translation>
    </message>
</context>
<context>
    <name>TMqttSettings</name>
    <message>
        <source>The settings file %1 holds the MQTT password and other users can read it: run %2</source>
        <translation>Файл настроек %1 хранит пароль MQTT, и его могут прочесть другие пользователи: выполните %2</translation>
    </message>
    <message>
        <source>The MQTT password goes to %1 unencrypted: set TLS=1 in section [MQTT] of the settings file</source>
        <translation>Пароль MQTT уходит на %1 без шифрования: задайте TLS=1 в разделе [MQTT] файла настроек</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>The folder %1 of the settings file belongs to another user</source>
        <translation>Папка %1 файла настроек принадлежит другому пользователю</translation>
    </message>
    <message>
        <source>The settings file %1 belongs to another user</source>
        <translation>Файл настроек %1 принадлежит другому пользователю</translation>
    </message>
    <message>
        <source>The folder %1 of the settings file can be changed by other users: run %2</source>
        <translation>Папку %1 файла настроек могут изменить другие пользователи: выполните %2</translation>
    </message>
    <message>
        <source>The settings file %1 can be changed by other users: run %2</source>
        <translation>Файл настроек %1 могут изменить другие пользователи: выполните %2</translation>
    </message>
</context>
<context>
    <name>TRecordAppender</name>
    <message>
        <source>Cannot read file &quot;%1&quot;. %2</source>
        <translation>Не удаётся прочитать файл «%1». %2</translation>
    </message>
    <message>
        <source>%1 is a symbolic link; choose another file</source>
        <translation>%1 — символическая ссылка; выберите другой файл</translation>
    </message>
    <message>
        <source>%1 is a folder; choose a file</source>
        <translation>%1 — папка; выберите файл</translation>
    </message>
    <message>
        <source>%1 is not a regular file (a device, a FIFO or a socket); choose another file</source>
        <translation>%1 — не обычный файл (устройство, FIFO или сокет); выберите другой файл</translation>
    </message>
    <message>
        <source>%1 belongs to another user; choose another file</source>
        <translation>%1 принадлежит другому пользователю; выберите другой файл</translation>
    </message>
    <message>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>Не удаётся открыть файл «%1». %2</translation>
    </message>
    <message>
        <source>%1 is being recorded by another program (process %2)</source>
        <translation>В %1 уже ведёт запись другая программа (процесс %2)</translation>
    </message>
    <message>
        <source>%1 is being recorded by another program</source>
        <translation>В %1 уже ведёт запись другая программа</translation>
    </message>
    <message>
        <source>%1 is not a Quintara record; choose another file</source>
        <translation>%1 — не запись Quintara; выберите другой файл</translation>
    </message>
</context>
<context>
    <name>THttpSettings</name>
    <message>
        <source>[HTTP] Port must be a number from 1 to 65535, not &quot;%1&quot;</source>
        <translation>[HTTP] Port должен быть числом от 1 до 65535, а не «%1»</translation>
    </message>
    <message>
        <source>[HTTP] Address must be an IP address, not &quot;%1&quot;</source>
        <translation>[HTTP] Address должен быть IP-адресом, а не «%1»</translation>
    </message>
    <message>
        <source>The token file %1 is a symbolic link: name the file itself</source>
        <translation>Файл токена %1 — символическая ссылка: укажите сам файл</translation>
    </message>
    <message>
        <source>The token file %1 cannot be read: %2</source>
        <translation>Файл токена %1 не читается: %2</translation>
    </message>
    <message>
        <source>The token file %1 is not a regular file</source>
        <translation>Файл токена %1 — не обычный файл</translation>
    </message>
    <message>
        <source>The token file %1 belongs to another user</source>
        <translation>Файл токена %1 принадлежит другому пользователю</translation>
    </message>
    <message>
        <source>The token file %1 can be read or changed by other users: run chmod 600 %1</source>
        <translation>Файл токена %1 могут читать или изменять другие пользователи: выполните chmod 600 %1</translation>
    </message>
    <message>
        <source>The token file %1 holds no token on its first line</source>
        <translation>В первой строке файла токена %1 нет токена</translation>
    </message>
    <message>
        <source>Serving on %1 lets other computers in: a token file is needed ([HTTP] TokenFile, or --http-token-file)</source>
        <translation>Адрес %1 открывает доступ с других компьютеров: нужен файл токена ([HTTP] TokenFile или --http-token-file)</translation>
    </message>
</context>
<context>
    <name>TWebServer</name>
    <message>
        <source>The web server cannot listen on %1: %2</source>
        <translation>Веб-сервер не может слушать %1: %2</translation>
    </message>
</context>
<context>
    <name>TRecorderOptions</name>
    <message>
        <source>Unexpected argument: %1</source>
        <translation>Лишний аргумент: %1</translation>
    </message>
    <message>
        <source>--%1 is given more than once</source>
        <translation>--%1 указан больше одного раза</translation>
    </message>
    <message>
        <source>--virtual needs a serial after &quot;=&quot;, or none at all</source>
        <translation>--virtual требует серийный номер после «=» или ничего</translation>
    </message>
    <message>
        <source>--settings needs a file name</source>
        <translation>--settings требует имя файла</translation>
    </message>
    <message>
        <source>--list takes no --%1</source>
        <translation>--list не принимает --%1</translation>
    </message>
    <message>
        <source>--bath needs a serial number</source>
        <translation>--bath требует серийный номер</translation>
    </message>
    <message>
        <source>--bath %1 is not the virtual bath %2</source>
        <translation>--bath %1 — не виртуальный термостат %2</translation>
    </message>
    <message>
        <source>--out FILE is missing: where the record is saved</source>
        <translation>Не указан --out ФАЙЛ: куда сохранять запись</translation>
    </message>
    <message>
        <source>--period must be a number of seconds from 2 to 86400, not &quot;%1&quot;</source>
        <translation>--period должен быть числом секунд от 2 до 86400, а не «%1»</translation>
    </message>
    <message>
        <source>--save-every must be a number of minutes above 0 and at most 10080, not &quot;%1&quot;</source>
        <translation>--save-every должен быть числом минут больше 0 и не больше 10080, а не «%1»</translation>
    </message>
    <message>
        <source>--duration must be a number of minutes above 0 and at most 5256000, not &quot;%1&quot;</source>
        <translation>--duration должен быть числом минут больше 0 и не больше 5256000, а не «%1»</translation>
    </message>
    <message>
        <source>--mqtt must be HOST or HOST:PORT with a port from 1 to 65535, not &quot;%1&quot;</source>
        <translation>--mqtt должен быть ХОСТ или ХОСТ:ПОРТ с портом от 1 до 65535, а не «%1»</translation>
    </message>
    <message>
        <source>Try &quot;quintara-record --help&quot;.</source>
        <translation>Справка: «quintara-record --help».</translation>
    </message>
    <message>
        <source>Usage:
  quintara-record --list [--virtual[=SERIAL]]
  quintara-record [--bath SERIAL] --out FILE.csv [--period SECONDS] [--sync-every SECONDS]
                  [--duration MINUTES] [--mqtt HOST[:PORT]] [--virtual[=SERIAL]] [--settings FILE]
                  [--http [ADDRESS:]PORT [--http-token-file FILE]]

Records one bath without a window into a record file that Quintara opens.
Each row is appended to the file as it is read; a crash loses at most the rows
of one --sync-every interval.

Options:
  --list               List the attached baths: serial, product, framing, node, access, holder.
  --bath SERIAL        The bath to record; waited for until it is attached. Default: the first
                       bath that no other Quintara has selected.
  --out FILE           The record file. A record already there is continued; an empty file
                       starts a new one; any other file is left alone (exit code 4).
  --period SECONDS     Poll period, at least 2 (default: the settings file&apos;s, or 2).
  --sync-every SECONDS Force the rows written to disk this often (default 10).
  --save-every MINUTES The same as --sync-every 60*MINUTES, for older set-ups.
  --duration MINUTES   Stop after this long (default: until stopped).
  --mqtt HOST[:PORT]   Publish the readings on this MQTT broker (default: the settings file&apos;s).
  --virtual[=SERIAL]   Record a virtual bath instead of hardware (default serial VB-0001).
  --settings FILE      Read this settings file instead of Quintara&apos;s own.
  --http [ADDRESS:]PORT
                       Serve a page of the bath, its readings as JSON and Prometheus metrics
                       on this port, read-only. Address 127.0.0.1 unless given; any other
                       needs a token file.
  --http-token-file FILE
                       The token every request must carry, on the file&apos;s first line; the
                       file must be yours, mode 0600 (default: the settings file&apos;s
                       [HTTP] TokenFile).
  --version            Show the version.
  -h, --help           Show this text.

Ctrl+C (SIGINT), SIGTERM and SIGHUP write what waits, force it to disk and end the program.

Exit codes:
  0  the record was saved
  1  any other failure
  2  bad arguments
  3  no such bath (and none waited for), or the bath is in use by another Quintara
  4  the record file cannot be written
  5  rows were lost: they could not be written (a full or failing disk)
  6  the web server cannot start: its address is in use, or the token file may not be used
</source>
        <translation>Использование:
  quintara-record --list [--virtual[=СЕРИЙНЫЙ]]
  quintara-record [--bath СЕРИЙНЫЙ] --out ФАЙЛ.csv [--period СЕКУНДЫ] [--sync-every СЕКУНДЫ]
                  [--duration МИНУТЫ] [--mqtt ХОСТ[:ПОРТ]] [--virtual[=СЕРИЙНЫЙ]] [--settings ФАЙЛ]
                  [--http [АДРЕС:]ПОРТ [--http-token-file ФАЙЛ]]

Записывает один термостат без окна в файл записи, который открывает Quintara.
Каждая строка дописывается в файл сразу после чтения; сбой теряет не больше
строк одного интервала --sync-every.

Параметры:
  --list               Перечислить подключённые термостаты: серийный номер, изделие, кадрирование,
                       узел, доступ, владелец.
  --bath СЕРИЙНЫЙ      Термостат для записи; его ждут, пока он не будет подключён. По умолчанию:
                       первый термостат, который не выбран другой копией Quintara.
  --out ФАЙЛ           Файл записи. Уже имеющаяся в нём запись продолжается; в пустом файле
                       начинается новая; любой другой файл не трогается (код завершения 4).
  --period СЕКУНДЫ     Период опроса, не меньше 2 (по умолчанию: из файла настроек, или 2).
  --sync-every СЕКУНДЫ Как часто сбрасывать записанные строки на диск (по умолчанию 10).
  --save-every МИНУТЫ  То же, что --sync-every 60*МИНУТЫ, для прежних настроек.
  --duration МИНУТЫ    Остановиться через это время (по умолчанию: до остановки).
  --mqtt ХОСТ[:ПОРТ]   Публиковать показания на этом MQTT-брокере (по умолчанию: из файла настроек).
  --virtual[=СЕРИЙНЫЙ] Записывать виртуальный термостат вместо оборудования (по умолчанию VB-0001).
  --settings ФАЙЛ      Читать этот файл настроек вместо файла Quintara.
  --http [АДРЕС:]ПОРТ
                       Отдавать на этом порту страницу термостата, его показания в JSON
                       и метрики Prometheus, только для чтения. Адрес 127.0.0.1, если не указан;
                       для любого другого нужен файл токена.
  --http-token-file ФАЙЛ
                       Токен, который должен нести каждый запрос, в первой строке файла; файл
                       должен принадлежать вам, режим 0600 (по умолчанию: TokenFile
                       из раздела [HTTP] файла настроек).
  --version            Показать версию.
  -h, --help           Показать этот текст.

Ctrl+C (SIGINT), SIGTERM и SIGHUP записывают ждущие строки, сбрасывают их на диск и завершают программу.

Коды завершения:
  0  запись сохранена
  1  любой другой сбой
  2  неверные аргументы
  3  нет такого термостата (и его не ждут), или термостат занят другой копией Quintara
  4  файл записи нельзя записать
  5  строки потеряны: их не удалось записать (диск переполнен или неисправен)
  6  веб-сервер не запускается: его адрес занят, или файл токена нельзя использовать
</translation>
    </message>
    <message>
        <source>--http must be PORT or ADDRESS:PORT, with an IP address and a port from 1 to 65535, not &quot;%1&quot;</source>
        <translation>--http должен быть ПОРТ или АДРЕС:ПОРТ с IP-адресом и портом от 1 до 65535, а не «%1»</translation>
    </message>
    <message>
        <source>--http-token-file needs a file name</source>
        <translation>--http-token-file требует имя файла</translation>
    </message>
    <message>
        <source>--http-token-file is for the web server: give --http too</source>
        <translation>--http-token-file относится к веб-серверу: укажите и --http</translation>
    </message>
    <message>
        <source>--sync-every and --save-every say the same: give one of them</source>
        <translation>--sync-every и --save-every задают одно и то же: укажите только один из них</translation>
    </message>
    <message>
        <source>--sync-every must be a number of seconds above 0 and at most 604800, not &quot;%1&quot;</source>
        <translation>--sync-every должен быть числом секунд больше 0 и не больше 604800, а не «%1»</translation>
    </message>
</context>
<context>
    <name>TRecorder</name>
    <message>
        <source>The page of the bath is served on http://%1/</source>
        <translation>Страница термостата доступна по адресу http://%1/</translation>
    </message>
    <message>
        <source>Bath %1: %2</source>
        <translation>Термостат %1: %2</translation>
    </message>
    <message>
        <source>The bath %1 is in use by another Quintara (process %2): waiting until it is free</source>
        <translation>Термостат %1 занят другой копией Quintara (процесс %2): ожидание его освобождения</translation>
    </message>
    <message>
        <source>No bath is attached</source>
        <translation>Ни один термостат не подключён</translation>
    </message>
    <message>
        <source>Every attached bath is in use by another Quintara</source>
        <translation>Все подключённые термостаты заняты другими копиями Quintara</translation>
    </message>
    <message>
        <source>Waiting for bath %1 to be attached</source>
        <translation>Ожидание подключения термостата %1</translation>
    </message>
    <message>
        <source>Bath %1 is attached: recording</source>
        <translation>Термостат %1 подключён: идёт запись</translation>
    </message>
    <message>
        <source>Bath %1 is back: recording goes on</source>
        <translation>Термостат %1 снова подключён: запись продолжается</translation>
    </message>
    <message>
        <source>Bath %1 was unplugged: waiting for it to come back</source>
        <translation>Термостат %1 отключён: ожидание его возвращения</translation>
    </message>
    <message>
        <source>A recording of bath %1 that was not saved stays in %2</source>
        <translation>Несохранённая запись термостата %1 остаётся в %2</translation>
    </message>
    <message>
        <source>A recording of bath %1 from %2 was not saved: it is saved as %3</source>
        <translation>Запись термостата %1 от %2 не была сохранена: она сохранена как %3</translation>
    </message>
    <message>
        <source>Readings not published while the MQTT broker was away: %1</source>
        <translation>Показаний не опубликовано, пока MQTT-брокер был недоступен: %1</translation>
    </message>
    <message>
        <source>Bath %1 answers again</source>
        <translation>Термостат %1 снова отвечает</translation>
    </message>
    <message>
        <source>Bath %1 does not answer</source>
        <translation>Термостат %1 не отвечает</translation>
    </message>
    <message>
        <source>The record file %1 was replaced or moved: recording goes on in %2</source>
        <translation>Файл записи %1 заменён или перемещён: запись продолжается в %2</translation>
    </message>
    <message>
        <source>Recording goes on in %1</source>
        <translation>Запись продолжается в %1</translation>
    </message>
    <message>
        <source>The record file %1 was replaced or moved, and no new one can be made beside it: %2</source>
        <translation>Файл записи %1 заменён или перемещён, а новый рядом с ним создать нельзя: %2</translation>
    </message>
    <message>
        <source>%1: %2 rows waiting</source>
        <translation>%1: ждут записи строк: %2</translation>
    </message>
    <message>
        <source>The %1 rows that waited are written</source>
        <translation>Ждавшие строки записаны: %1</translation>
    </message>
    <message>
        <source>No room for more rows waiting: the oldest are dropped</source>
        <translation>Нет места для новых ждущих строк: самые старые отбрасываются</translation>
    </message>
    <message>
        <source>The record file %1 cannot be forced to disk: %2. The rows written since it last was may be lost</source>
        <translation>Файл записи %1 не удаётся сбросить на диск: %2. Строки, записанные после последнего сброса, могут быть потеряны</translation>
    </message>
    <message>
        <source>%1 rows are lost: they could not be written to %2</source>
        <translation>Потеряно строк: %1 — их не удалось записать в %2</translation>
    </message>
    <message>
        <source>Virtual bath %1: %2</source>
        <translation>Виртуальный термостат %1: %2</translation>
    </message>
    <message>
        <source>QUINTARA_VIRTUAL_FAULTS is ignored: it is for the virtual bath (--virtual) only</source>
        <translation>QUINTARA_VIRTUAL_FAULTS не учитывается: он только для виртуального термостата (--virtual)</translation>
    </message>
</context>
<context>
    <name>TRecorderConsole</name>
    <message>
        <source>http :%1</source>
        <translation>http :%1</translation>
    </message>
    <message>
        <source>ALARM %1</source>
        <translation>ТРЕВОГА %1</translation>
    </message>
    <message>
        <source>Looking for a bath</source>
        <translation>Поиск термостата</translation>
    </message>
    <message>
        <source>Waiting for bath %1</source>
        <translation>Ожидание термостата %1</translation>
    </message>
    <message>
        <source>rows %1</source>
        <translation>строк %1</translation>
    </message>
    <message>
        <source>saved %1</source>
        <translation>сохранено %1</translation>
    </message>
    <message>
        <source>T(int) %1 °C</source>
        <translation>T(внутр) %1 °C</translation>
    </message>
    <message>
        <source>T(ext) %1 °C</source>
        <translation>T(внеш) %1 °C</translation>
    </message>
    <message>
        <source>power %1 %</source>
        <translation>мощность %1 %</translation>
    </message>
    <message>
        <source>setpoint %1 °C</source>
        <translation>уставка %1 °C</translation>
    </message>
    <message>
        <source>not saved yet</source>
        <translation>ещё не сохранено</translation>
    </message>
    <message>
        <source>ready</source>
        <translation>готов</translation>
    </message>
    <message>
        <source>not ready</source>
        <translation>не готов</translation>
    </message>
    <message>
        <source>connecting to the broker</source>
        <translation>подключение к брокеру</translation>
    </message>
    <message>
        <source>broker connected</source>
        <translation>брокер подключён</translation>
    </message>
    <message>
        <source>broker unreachable</source>
        <translation>брокер недоступен</translation>
    </message>
    <message>
        <source>bath %1</source>
        <translation>термостат %1</translation>
    </message>
    <message>
        <source>file %1</source>
        <translation>файл %1</translation>
    </message>
</context>
<context>
    <name>TServiceNotifier</name>
    <message>
        <source>ALARM %1</source>
        <translation>ТРЕВОГА %1</translation>
    </message>
    <message>
        <source>Bath %1 does not answer since %2</source>
        <translation>Термостат %1 не отвечает с %2</translation>
    </message>
    <message>
        <source>Recording bath %1</source>
        <translation>Запись термостата %1</translation>
    </message>
    <message>
        <source>%1 rows, %2</source>
        <translation>строк: %1, %2</translation>
    </message>
    <message>
        <source>%1 rows wait for room on the disk</source>
        <translation>строк ждут места на диске: %1</translation>
    </message>
    <message>
        <source>%1 rows lost</source>
        <translation>потеряно строк: %1</translation>
    </message>
</context>
<context>
    <name>BathList</name>
    <message>
        <source>can open</source>
        <translation>доступен</translation>
    </message>
    <message>
        <source>no access</source>
        <translation>нет доступа</translation>
    </message>
    <message>
        <source>cannot open (%1): install the udev rule 70-quintara.rules (see &quot;Using a real bath&quot; in the README) and add this user to the plugdev group</source>
        <translation>недоступен (%1): установите правило udev 70-quintara.rules (см. «Using a real bath» в README) и добавьте этого пользователя в группу plugdev</translation>
    </message>
    <message>
        <source>adapter</source>
        <translation>адаптер</translation>
    </message>
    <message>
        <source>direct</source>
        <translation>напрямую</translation>
    </message>
    <message>
        <source>selected by process %1</source>
        <translation>выбран процессом %1</translation>
    </message>
    <message>
        <source>selected by another process</source>
        <translation>выбран другим процессом</translation>
    </message>
    <message>
        <source>free</source>
        <translation>свободен</translation>
    </message>
</context>
<context>
    <name>TDesktopNotifier</name>
    <message>
        <source>%1 — cleared</source>
        <translation>%1 — снята</translation>
    </message>
    <message>
        <source>%1 — acknowledged</source>
        <translation>%1 — подтверждена</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>there is no session bus</source>
        <translation>нет сеансовой шины D-Bus</translation>
    </message>
    <message>
        <source>no notification server runs on the session bus</source>
        <translation>на сеансовой шине D-Bus нет сервера уведомлений</translation>
    </message>
    <message>
        <source>Desktop notifications are not available: %1</source>
        <translation>Уведомления рабочего стола недоступны: %1</translation>
    </message>
</context>
<context>
    <name>TAlarmCommand</name>
    <message>
        <source>The alarm command %1 does not keep up: an alarm event was not passed to it</source>
        <translation>Команда тревоги %1 не успевает: событие тревоги ей не передано</translation>
    </message>
    <message>
        <source>The alarm command %1 could not be started: %2</source>
        <translation>Не удалось запустить команду тревоги %1: %2</translation>
    </message>
    <message>
        <source> (it said: %1)</source>
        <translation> (она сообщила: %1)</translation>
    </message>
    <message>
        <source>The alarm command %1 was stopped after %2 s without ending</source>
        <translation>Команда тревоги %1 не завершилась и остановлена через %2 с</translation>
    </message>
    <message>
        <source>The alarm command %1 crashed%2</source>
        <translation>Команда тревоги %1 завершилась аварийно%2</translation>
    </message>
    <message>
        <source>The alarm command %1 ended with exit code %2%3</source>
        <translation>Команда тревоги %1 завершилась с кодом %2%3</translation>
    </message>
</context>
<context>
    <name>FaultScript</name>
    <message>
        <source>a time cannot be negative: &quot;%1&quot;</source>
        <translation>время не может быть отрицательным: «%1»</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a time such as 1500ms, 10s or 2min</source>
        <translation>«%1» — не время вида 1500ms, 10s или 2min</translation>
    </message>
    <message>
        <source>the time &quot;%1&quot; needs a unit: ms, s or min</source>
        <translation>у времени «%1» нет единицы: ms, s или min</translation>
    </message>
    <message>
        <source>unknown unit &quot;%1&quot; in &quot;%2&quot;: use ms, s or min</source>
        <translation>неизвестная единица «%1» в «%2»: используйте ms, s или min</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is too long: at most 7 days (10080min)</source>
        <translation>«%1» — слишком долго: не более 7 суток (10080min)</translation>
    </message>
    <message>
        <source>the alarm cause must be a whole number from 0 to 6, not &quot;%1&quot;</source>
        <translation>причина аварии должна быть целым числом от 0 до 6, а не «%1»</translation>
    </message>
    <message>
        <source>the drift must be a rate in °C a minute from -100 to 100, not &quot;%1&quot;</source>
        <translation>дрейф должен быть скоростью в °C в минуту от -100 до 100, а не «%1»</translation>
    </message>
    <message>
        <source>no time: write ACTION@TIME, for example off@10s</source>
        <translation>нет времени: пишите ДЕЙСТВИЕ@ВРЕМЯ, например off@10s</translation>
    </message>
    <message>
        <source>unknown action &quot;%1&quot;; the actions are %2</source>
        <translation>неизвестное действие «%1»; действия: %2</translation>
    </message>
    <message>
        <source>%1 needs a value: %1=VALUE@TIME</source>
        <translation>%1 требует значения: %1=ЗНАЧЕНИЕ@ВРЕМЯ</translation>
    </message>
    <message>
        <source>%1 takes no value</source>
        <translation>%1 не принимает значения</translation>
    </message>
    <message>
        <source>only unplug takes a duration (+TIME)</source>
        <translation>длительность (+ВРЕМЯ) бывает только у unplug</translation>
    </message>
    <message>
        <source>an unplug must last longer than 0</source>
        <translation>отключение должно длиться больше 0</translation>
    </message>
    <message>
        <source>item %1 (at character %2) is empty</source>
        <translation>элемент %1 (с символа %2) пуст</translation>
    </message>
    <message>
        <source>item %1 &quot;%2&quot; (at character %3): %4</source>
        <translation>элемент %1 «%2» (с символа %3): %4</translation>
    </message>
    <message>
        <source>switched off</source>
        <translation>выключен</translation>
    </message>
    <message>
        <source>switched on</source>
        <translation>включён</translation>
    </message>
    <message>
        <source>unplugged for %1 s</source>
        <translation>отключён от USB на %1 с</translation>
    </message>
    <message>
        <source>plugged back in</source>
        <translation>снова подключён</translation>
    </message>
    <message>
        <source>alarm cause cleared</source>
        <translation>причина аварии снята</translation>
    </message>
    <message>
        <source>alarm cause %1 set</source>
        <translation>установлена причина аварии %1</translation>
    </message>
    <message>
        <source>stops taking commands</source>
        <translation>перестал принимать команды</translation>
    </message>
    <message>
        <source>takes commands again</source>
        <translation>снова принимает команды</translation>
    </message>
    <message>
        <source>heater repaired</source>
        <translation>нагреватель исправлен</translation>
    </message>
    <message>
        <source>heater broken: the temperature drifts at %1 °C a minute</source>
        <translation>нагреватель неисправен: температура дрейфует на %1 °C в минуту</translation>
    </message>
</context>
<context>
    <name>VirtualBathMenu</name>
    <message>
        <source>&amp;Virtual bath</source>
        <translation>&amp;Виртуальный термостат</translation>
    </message>
    <message>
        <source>Switch &amp;on</source>
        <translation>&amp;Включить</translation>
    </message>
    <message>
        <source>Switch o&amp;ff</source>
        <translation>&amp;Выключить</translation>
    </message>
    <message>
        <source>&amp;Unplug for %1 s</source>
        <translation>&amp;Отключить от USB на %1 с</translation>
    </message>
    <message>
        <source>Set an &amp;alarm cause</source>
        <translation>&amp;Причина аварии</translation>
    </message>
    <message>
        <source>&amp;Clear the alarm cause</source>
        <translation>&amp;Снять причину аварии</translation>
    </message>
    <message>
        <source>&amp;Take commands again</source>
        <translation>П&amp;ринимать команды снова</translation>
    </message>
    <message>
        <source>&amp;Stop taking commands</source>
        <translation>П&amp;ерестать принимать команды</translation>
    </message>
    <message>
        <source>&amp;Repair the heater</source>
        <translation>&amp;Исправить нагреватель</translation>
    </message>
    <message>
        <source>&amp;Break the heater</source>
        <translation>Слома&amp;ть нагреватель</translation>
    </message>
</context>
</TS>
